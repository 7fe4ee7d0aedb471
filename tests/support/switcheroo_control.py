'''switcheroo-control for python3-dbusmock: the GPUs property of
net.hadess.SwitcherooControl on the system bus.

Parameters (-p JSON): "GPUs", a list of objects with "Name", "Environment"
(a flat list NAME, VALUE, ...), "Default" and "Discrete"; without it one
integrated default GPU and one discrete GPU with DRI_PRIME=1.
'''

import dbus

BUS_NAME = 'net.hadess.SwitcherooControl'
MAIN_OBJ = '/net/hadess/SwitcherooControl'
MAIN_IFACE = 'net.hadess.SwitcherooControl'
SYSTEM_BUS = True

DEFAULT_GPUS = [
    {'Name': 'Intel Iris Xe', 'Environment': [], 'Default': True, 'Discrete': False},
    {'Name': 'NVIDIA GeForce RTX', 'Environment': ['DRI_PRIME', '1'], 'Default': False, 'Discrete': True},
]


def gpu_dict(gpu):
    return dbus.Dictionary({
        'Name': dbus.String(gpu['Name']),
        'Environment': dbus.Array([dbus.String(s) for s in gpu['Environment']], signature='s'),
        'Default': dbus.Boolean(gpu['Default']),
        'Discrete': dbus.Boolean(gpu['Discrete']),
    }, signature='sv')


def load(mock, parameters):
    gpus = parameters.get('GPUs', DEFAULT_GPUS)
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'HasDualGpu': dbus.Boolean(len(gpus) > 1),
        'NumGPUs': dbus.UInt32(len(gpus)),
        'GPUs': dbus.Array([gpu_dict(g) for g in gpus], signature='a{sv}'),
    }, signature='sv'))
