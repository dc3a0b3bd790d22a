/*
 * Finds a named picture on disk and decodes it. loadImage takes a folder from resourceRoot and
 * tries plain files, then the usual image set folders, then a walk through the whole tree; a null
 * QImage from one step hands over to the next. Nothing is cached, so each call reads the disk
 * again. The one shared state is the override text, which a mutex guards.
 */
#include "theme/QuillstoneAssets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>

namespace quillstone::QuillstoneAssets {

namespace {

// Guards rootOverride only; folder checks and decoding run outside the lock.
QMutex rootMutex;
QString rootOverride;

QImage readImage(const QString& file)
{
    QImageReader reader(file);
    // Applies the orientation stored in the picture's metadata, which QImageReader ignores by
    // default.
    reader.setAutoTransform(true);
    return reader.read();
}

// Files of one folder with the extension, in name order.
QFileInfoList pngFiles(const QDir& dir)
{
    QFileInfoList out;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // The match is case-sensitive: "a.PNG" is left out here, though walk() accepts it.
        if (entry.suffix() == QStringLiteral("png")) {
            out.append(entry);
        }
    }
    return out;
}

QImage fromImageSet(const QDir& dir)
{
    const QFileInfoList files = pngFiles(dir);
    if (files.isEmpty()) {
        return {};
    }
    for (const QFileInfo& file : files) {
        if (file.fileName().contains(QStringLiteral("@2x")) || file.fileName() == QStringLiteral("brand_icon.png")) {
            const QImage image = readImage(file.filePath());
            if (!image.isNull()) {
                return image;
            }
            // Only one preferred file is tried; if it cannot be read, the first file by name gets
            // its turn.
            break;
        }
    }
    return readImage(files.first().filePath());
}

// Depth first, entries in name order; links to folders are not followed,
// so a loop of links cannot trap the walk.
QImage walk(const QDir& dir, const QString& setName)
{
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            if (!entry.isSymLink()) {
                const QImage image = walk(QDir(entry.filePath()), setName);
                if (!image.isNull()) {
                    return image;
                }
            }
        } else if (entry.suffix().toLower() == QStringLiteral("png") && dir.dirName() == setName) {
            const QImage image = readImage(entry.filePath());
            if (!image.isNull()) {
                return image;
            }
        }
    }
    return {};
}

} // namespace

QString resourceRoot()
{
    {
        QMutexLocker lock(&rootMutex);
        // The override is returned unchecked, so a folder that does not exist makes lookups fail
        // instead of falling back to the defaults.
        if (!rootOverride.isEmpty()) {
            return rootOverride;
        }
    }
    QStringList candidates;
#ifdef QUILLSTONE_RESOURCE_DIR
    candidates << QStringLiteral(QUILLSTONE_RESOURCE_DIR);
#endif
    // applicationDirPath() needs an application object.
    if (QCoreApplication::instance() != nullptr) {
        candidates << QDir(QCoreApplication::applicationDirPath())
                          .filePath(QStringLiteral("../share/quillstone/Resources"));
    }
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isDir()) {
            return QDir::cleanPath(candidate);
        }
    }
    return {};
}

void setResourceRoot(const QString& folder)
{
    QMutexLocker lock(&rootMutex);
    rootOverride = folder;
}

QImage loadImage(const QString& name)
{
    // The name is joined to the root below, so it must stay a single path component.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QStringLiteral(".")
        || name == QStringLiteral("..")) {
        return {};
    }
    const QString rootPath = resourceRoot();
    if (rootPath.isEmpty()) {
        return {};
    }
    const QDir root(rootPath);

    for (const QString& ext : {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".svg")}) {
        const QFileInfo file(root.filePath(name + ext));
        if (file.isFile()) {
            // A file that does not decode does not end the search: after a broken .png the .jpg is
            // still tried.
            const QImage image = readImage(file.filePath());
            if (!image.isNull()) {
                return image;
            }
        }
    }

    const QString setName = name + QStringLiteral(".imageset");
    for (const QString& folder : {QStringLiteral("Assets.xcassets/") + setName,
                                  QStringLiteral("Resources/Assets.xcassets/") + setName, setName}) {
        const QDir dir(root.filePath(folder));
        if (dir.exists()) {
            const QImage image = fromImageSet(dir);
            if (!image.isNull()) {
                return image;
            }
        }
    }

    // Kept for last because it may visit every folder. It can still succeed in a set that failed
    // above, since fromImageSet reads at most two files.
    return walk(root, setName);
}

} // namespace quillstone::QuillstoneAssets
