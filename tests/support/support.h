// Helpers shared by the test programs:
//   temp_dir.h     (kv_test_support)     a temporary directory removed with the object
//   memory_dataset.h (kv_test_support)   TMemoryDataSet, a dataset of the framework over rows
//                                        kept in memory
//   qt_test_app.h  (kv_qt_test_support)  the test program's one offscreen QApplication and
//                                        keyboard-like helpers for driving widgets
//   table_dir.h    (header only)         a fresh folder per test that the tables' ".\" resolves to
#pragma once

#include "tests/support/temp_dir.h"
