// The host program: starts Qt and hands control to the application library.
#include "app_main.h"

int main(int argc, char** argv) {
    return talemo::appMain(argc, argv);
}
