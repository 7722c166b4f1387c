// A second player surface, identical to NQPlayerView, for screens laid out
// with this name.
#pragma once

#include "ui/measure/widgets/NQPlayerView.h"

class NQMediaPlayView : public NQPlayerView {
    Q_OBJECT
public:
    explicit NQMediaPlayView(QWidget* parent = nullptr);
};
