// A framed panel: the white panel frame and nothing else.
#pragma once

#include "ui/PaintBox.h"

class TPanelBox : public TPaintBox {
    Q_OBJECT
public:
    explicit TPanelBox(QWidget* parent);
};
