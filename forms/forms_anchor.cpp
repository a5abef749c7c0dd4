// The forms library's one source file: the library itself is the set of
// generated ui_<name>.h headers in its build folder, which its users include.
