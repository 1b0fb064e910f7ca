#pragma once

#include <QPixmap>

namespace pendra {

// The picture of the computer user who runs the program ("~/.face" or the account service's
// icon), else a round badge with the user's initial; `size` in device-independent pixels.
QPixmap userPicture(int size);

} // namespace pendra
