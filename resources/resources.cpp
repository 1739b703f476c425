// The resources themselves are compiled in by qt_add_resources; this file
// gives the library a translation unit of its own.
namespace vfe_resources_anchor {
int unused = 0;
}
