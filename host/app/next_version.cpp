// Overrides the version for the update test's newer program.
namespace qv::config {

const char* app_version() { return QV_NEXT_VERSION; }

}  // namespace qv::config
