#pragma once

#include <QString>
#include <memory>

// Platform folders. Injectable so tests write into their own temporary tree.
class Paths {
public:
    virtual ~Paths() = default;
    virtual QString applicationSupportDir() const; // per-user application-support folder
    virtual QString documentsDir() const;          // per-user documents folder
    virtual QString tempDir() const;               // system temporary folder
    virtual QString executableDir() const;         // folder of the running executable

    static Paths& instance();
    static void setInstance(std::shared_ptr<Paths> paths); // nullptr restores the real folders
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
