// The version of this build, for the update check and for the staging step that
// reads it from a downloaded copy of this program without running it. The name of
// the section is fixed by AppVersion::SectionName.
#ifndef PELAGON_VERSION_TEXT
#error "PELAGON_VERSION_TEXT must be defined by the build"
#endif

extern "C" {
__attribute__((used, retain, section("pelagon_version"), aligned(1))) const char pelagonVersionText[32] = PELAGON_VERSION_TEXT;
}
