// The question quelp asks before a kill, as every test expects it.
#pragma once

#include <string>

inline const std::string quelpPrompt = "\tAre you sure?(Y=yes,N=no,A=all,Q=quit) ";
