// What the program was built from, for the results' provenance.
#pragma once

namespace korva {

// The git commit of the sources ("<hash>", "<hash>-dirty" with uncommitted
// changes, "unknown" when built outside a checkout). Generated at build time.
const char* korva_commit();

}  // namespace korva
