/*
 * Passes the parent on to NQPlayerView and adds nothing else.
 */
#include "ui/measure/widgets/NQMediaPlayView.h"

NQMediaPlayView::NQMediaPlayView(QWidget* parent) : NQPlayerView(parent) {}
