#pragma once

namespace rosette::window {

// Under a leak checker, the libraries loaded so far stay mapped until the
// process ends, whatever unloads them (SDL unloads the X extensions and the
// GL driver it opened when it quits). Memory they keep is then reported
// under their names, which the tests' suppressions name as theirs, instead
// of as an unknown module's. Does nothing in a build without one.
void keep_libraries_loaded_under_leak_checker();

}  // namespace rosette::window
