// Anchor for the resource library; the data itself is added by qt_add_resources.
namespace { [[maybe_unused]] const int kvResourcesAnchor = 0; }
