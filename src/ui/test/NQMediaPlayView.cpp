/*
 * The constructor hands the parent widget to NQPlayerView and adds nothing.
 */
#include "ui/test/NQMediaPlayView.h"

NQMediaPlayView::NQMediaPlayView(QWidget* parent) : NQPlayerView(parent) {}
