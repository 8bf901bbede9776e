#pragma once

namespace talemo {

// The application's entry, called by the host program with its command line.
int appMain(int argc, char** argv);

}  // namespace talemo
