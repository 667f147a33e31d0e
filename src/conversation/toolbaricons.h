#pragma once

#include <QIcon>
#include <QSize>

// The pictures of toolbar 128, drawn in code on a 16 x 15 grid: a person with a plus (Add a new
// party), a floppy disk (Save Session As), two sheets (Copy), a clipboard (Paste) and a
// question mark (About). Each has its own greyed picture for the disabled state.
namespace ToolbarIcons {

inline constexpr QSize kButtonSize(16, 15);

// The icon of a toolbar command; a null icon for an id that has no button.
QIcon ForCommand(int id);

} // namespace ToolbarIcons
