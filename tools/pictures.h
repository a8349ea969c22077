// The pictures of the clock and its window icon.
#ifndef TOOLS_PICTURES_H
#define TOOLS_PICTURES_H

#include <string>

// Writes IMAGE/*.png, IMAGE/wood1.jpg, the same pictures at twice their
// size in IMAGE_2X/, icon/icon-*.png, icon/icon.svg and icon/varnello.ico
// under dir.
void MakePictures(const std::string &dir);

#endif
