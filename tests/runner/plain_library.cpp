// A shared library with no entry of the program's: what the program finds when the file beside it is some
// other library.
extern "C" int talemo_plain_library_value() {
    return 7;
}
