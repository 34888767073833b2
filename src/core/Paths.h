#pragma once

#include "core/ReplaceableInstance.h"

#include <QString>
#include <memory>

// Platform folders. Replaceable (setInstance) so tests write into their own
// temporary tree.
class Paths : public ReplaceableInstance<Paths> {
public:
    virtual ~Paths() = default;
    virtual QString applicationSupportDir() const; // per-user application-support folder
    virtual QString documentsDir() const;          // per-user documents folder
    // The tool's temporary folder: private to the user (mode 0700, the
    // user's own), made at first use; throws std::runtime_error when it
    // cannot be made or something else stands in its place.
    virtual QString tempDir() const;
    virtual QString executableDir() const;         // folder of the running executable

    // path made (with its parents) as a folder of mode 0700 when missing, its
    // mode set to 0700 when it is the user's; throws when it is a link, not a
    // folder or another user's. Returns the cleaned path.
    static QString privateFolder(const QString& path);

private:
    friend class ReplaceableInstance<Paths>;
    static std::shared_ptr<Paths> makeDefaultInstance();
};

// All four folders below one root (tests): root/support, root/documents, root/tmp (private, as
// above), root/bin.
class RootedPaths : public Paths {
public:
    explicit RootedPaths(QString root);
    QString applicationSupportDir() const override;
    QString documentsDir() const override;
    QString tempDir() const override;
    QString executableDir() const override;
    const QString& root() const { return _root; }

private:
    QString _root;
};
