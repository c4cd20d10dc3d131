// Compiles nothing itself: it carries a precompiled header that other targets reuse
// (kv_pch_donor() in the top CMakeLists.txt).
