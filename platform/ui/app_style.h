// The program's widget style: Qt's own, with room for the accents of capital letters where
// Qt leaves too little, and tall scroll bars painted without a pool of threads. Installed
// once after the application object is made (the program and the test programs).
#pragma once

namespace platform {

// Makes the application style Qt's default style with these corrections:
// - rows of combo-box pop-ups are tall enough for "Á", "É", "Ő" (Qt sizes them to the font
//   height, which clips the accents that rise above the font's ascent);
// - a tall scroll bar is painted in bands, each filled on the painting thread (Qt hands a
//   tall fill to a pool of threads, which costs more than the fill), looking exactly the
//   same.
void InstallAppStyle();

}  // namespace platform
