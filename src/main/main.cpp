#include <vantor/version.h>

#include <halvane/errors.h>

#include <cstdio>

namespace {
constexpr const char* kProgramVersion = "0.1.0";
constexpr const char* kWindowTitle = "Tamsel : Velmorant";
} // namespace

int main(int, char**) {
    vantor::Version version;
    if (!vantor::Version::from_string(kProgramVersion, version)) {
        Halvane::report_error("Invalid version string");
        return 1;
    }
    vantor::set_project_version(version);
    std::printf("%s %s\n", kWindowTitle, version.to_string().c_str());
    return 0;
}
