#pragma once

class QWidget;

// Moves a top-level widget to the centre of the screen it is on (the primary screen when
// it has none yet).
void centreOnScreen(QWidget *widget);
