// The package's version, as every program reports it (--version) and the banner shows it.
#pragma once

namespace quorin::platform {

inline constexpr const char* kPackageName = "QUORIN";
inline constexpr const char* kPackageVersion = "3.10";

}  // namespace quorin::platform
