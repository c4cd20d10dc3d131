// app/lists: the master-data list forms, their pick-list use and their entry dialogs.
//   fforaktar.h        Tfforaktar (fforaktar): article list and article pick list
//   fcikkimp.h         Tfcikkimp: article dialog
//   fugyfelek.h        Tfugyfelek (fugyfelek): customer list and pick list; Tbevelaimp:
//                      customer dialog
//   reference_lists.h  Tvarosok (varosok): towns; Titjsztj (itjsztj): classification numbers
//   naptar.h           Tnaptar: name-day calendar
//   type_ahead.h       the type-ahead search the five lists share
//   list_support.h     grid set-up, bindings, sort index, integer reading of codes
#pragma once

#include "app/lists/fcikkimp.h"
#include "app/lists/fforaktar.h"
#include "app/lists/fugyfelek.h"
#include "app/lists/naptar.h"
#include "app/lists/reference_lists.h"
#include "app/lists/type_ahead.h"
