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
    virtual QString tempDir() const;               // system temporary folder
    virtual QString executableDir() const;         // folder of the running executable

private:
    friend class ReplaceableInstance<Paths>;
    static std::shared_ptr<Paths> makeDefaultInstance();
};

// All four folders below one root (tests): root/support, root/documents, root/tmp, root/bin.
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
