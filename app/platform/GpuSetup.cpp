/*
 * Finds out which GPUs the machine has, has a plan made from that and carries it out on the
 * process environment. SetUpGpu runs the steps in order: bus query, render node count if the query
 * gave nothing, plan, setenv and unsetenv, messages. The changes reach only code that reads the
 * environment afterwards, so the call belongs before the first OpenGL context and before threads
 * that might read the environment meanwhile.
 */
#include "platform/GpuSetup.h"

#include "platform/Diag.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <cstdlib>

namespace {

constexpr int kSwitcherooTimeoutMs = 2000;

} // namespace

std::string RenderNodeFolder()
{
    const char* dir = std::getenv("QUORVEL_DRI_DIR");
    // A variable that is set but empty counts as unset.
    return dir && *dir ? std::string(dir) : std::string("/dev/dri");
}

std::optional<std::vector<SwitcherooGpu>> ReadSwitcherooGpus(int timeoutMs)
{
    const QString connectionName = QStringLiteral("quorvel-gpu");
    std::optional<std::vector<SwitcherooGpu>> out;
    {
        // connectToBus, not systemBus(): the shared connection warns when
        // it is made before the application object.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName);
        if (bus.isConnected()) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                QStringLiteral("net.hadess.SwitcherooControl"), QStringLiteral("/net/hadess/SwitcherooControl"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            call << QStringLiteral("net.hadess.SwitcherooControl") << QStringLiteral("GPUs");
            const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
                if (value.canConvert<QDBusArgument>()) {
                    const QDBusArgument arg = value.value<QDBusArgument>();
                    // The signature is checked before streaming; a property of another type leaves
                    // the result at nullopt.
                    if (arg.currentSignature() == QLatin1String("aa{sv}")) {
                        QList<QVariantMap> entries;
                        arg >> entries;
                        std::vector<SwitcherooGpu> gpus = SwitcherooGpusFrom(entries);
                        // An empty list stays nullopt, which is what makes SetUpGpu count render
                        // nodes.
                        if (!gpus.empty())
                            out = std::move(gpus);
                    }
                }
            }
        }
    }
    // Qt closes a named connection only once no QDBusConnection refers to it, hence the inner
    // block that ends the life of bus first.
    QDBusConnection::disconnectFromBus(connectionName);
    return out;
}

GpuPlan SetUpGpu(GpuKind kind, bool explicitChoice)
{
    GpuFacts facts;
    facts.Switcheroo = ReadSwitcherooGpus(kSwitcherooTimeoutMs);
    if (!facts.Switcheroo)
        facts.RenderNodes = CountRenderNodes(RenderNodeFolder());
    const GpuPlan plan = PlanGpu(kind, explicitChoice, facts, [](const std::string& name) -> std::optional<std::string> {
        // A variable set to nothing is passed on as an empty string, not as unset.
        const char* v = std::getenv(name.c_str());
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
    for (const EnvironmentChange& c : plan.Changes) {
        if (c.Value)
            setenv(c.Name.c_str(), c.Value->c_str(), 1);
        else
            unsetenv(c.Name.c_str());
    }
    if (!plan.Note.empty())
        Diag("%s", plan.Note.c_str());
    if (!plan.DroppedNote.empty())
        Diag("%s", plan.DroppedNote.c_str());
    return plan;
}
