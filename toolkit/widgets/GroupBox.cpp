/*
 * Hands the parent to QGroupBox and adds no behaviour of its own.
 */
#include "GroupBox.h"

TGroupBox::TGroupBox(QWidget* parent) : QGroupBox(parent) {}
