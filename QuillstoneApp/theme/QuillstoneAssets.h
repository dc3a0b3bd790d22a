#pragma once

#include <QImage>
#include <QString>

namespace quillstone::QuillstoneAssets {

// The folder images are looked up in: the one set for tests, else the
// source tree's Resources/ (a developer build), else
// <executable>/../share/quillstone/Resources (the install tree); the first
// that exists. Empty when none does.
QString resourceRoot();
// Points lookups at `folder`; an empty text restores the default.
void setResourceRoot(const QString& folder);

// The named image, or a null image (missing or unreadable). Tries, in order:
// a file <name>.png (or .jpg, .svg) directly in the root; the png files of
// Assets.xcassets/<name>.imageset, Resources/Assets.xcassets/<name>.imageset
// and <name>.imageset (in name order, preferring a "@2x" file or
// "brand_icon.png", else the first); then any png in a folder named
// <name>.imageset anywhere below the root. A name that is a path gives none.
QImage loadImage(const QString& name);

} // namespace quillstone::QuillstoneAssets
