// Small routines the invoice forms share.
#pragma once

#include <string>

#include "platform/dataset/field.h"

namespace app {

// Writes text into a text field cut to the length its component declares: a component may
// declare a field shorter than the stored one (a stored line's ITJ 15 and MEGYSEG 5, a
// header's AVCIM 25 and AVIRSZAM 4), and the shorter length is what the readers rely on.
// Lengths are bytes, as everywhere in the tables; a UTF-8 sequence is never split.
void SetDeclaredText(platform::TField& field, std::string text);

}  // namespace app
