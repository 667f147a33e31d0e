#pragma once

class QWidget;

// A dialog of fixed size gets a caption, a system menu and a close button, but no minimise or
// maximise button (a window manager would otherwise offer them on a dialog without parent).
void UseFixedSizeFrame(QWidget* dialog);
// A field the user cannot edit looks it: the window's face behind its text, which stays
// readable and selectable.
void ShowAsReadOnly(QWidget* field);
