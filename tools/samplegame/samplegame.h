// The sample game folder, written by our own writers at build time so that a newcomer
// sees every editor at work. Each subsystem adds its tags through one function.
#pragma once

#include <string>

namespace kel::sample {

// Each returns false after printing one line on standard error. gameFolder ends in '/'.
bool writeTagstoreSample(const std::string& gameFolder);    // archives, plugins, local, text
bool writeCollectionsSample(const std::string& gameFolder); // sprite collections
bool writeEditorsSample(const std::string& gameFolder);     // dtex, mesh+dmap, sounds, geometry
// The benchmarks' 256 x 256-vertex mesh, its landscape collection and its detail map.
bool writeLargeMesh(const std::string& gameFolder);

} // namespace kel::sample
