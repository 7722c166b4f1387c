/*
 * Passes the parent on to NQPlayerView and adds no set-up.
 */
#include "ui/measure/NQMediaPlayView.h"

NQMediaPlayView::NQMediaPlayView(QWidget* parent) : NQPlayerView(parent) {}
