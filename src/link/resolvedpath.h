#pragma once

#include <QByteArray>
#include <QString>
#include <deque>
#include <sys/stat.h>

// A path resolved one name at a time, as the system resolves it, down to the folder that holds
// its last name, which is then held open: whatever takes a name on the way afterwards, a file
// made or opened in that folder is made or opened where the path was looked at.
//
// A writer follows links only as the system's protected_symlinks rule would let it: in a folder
// that every user may write to and that keeps each user's names to that user (sticky, as /tmp
// is), only a link of the folder's owner or of the user who runs the program. Anyone may have
// made any other link there, and a save by root through it would write wherever it leads. The
// system cannot apply the rule itself: it sees only the open of the path the link led to.
class ResolvedPath
{
public:
    enum class Links {
        Followed,  // every link, for a file that is only read
        Protected, // as protected_symlinks does, for a file that is written
    };

    ResolvedPath() = default;
    ~ResolvedPath();
    ResolvedPath(const ResolvedPath &) = delete;
    ResolvedPath &operator=(const ResolvedPath &) = delete;

    // False, with error(), when a link on the way is refused or the links never reach a file,
    // or a folder on the way is missing or cannot be looked into.
    bool resolve(const QString &path, Links links);

    // The folder that holds the last name, and that name in it: no link, but for one of the
    // program's open files in /proc (see endsInOpenFile()). "." when the path is a folder.
    int folder() const { return folder_; }
    const QByteArray &name() const { return name_; }
    // The last name is one of /proc's links to a file the program has open with no name to
    // follow (a pipe, a socket, a file deleted since): only opening it by the link reaches it.
    bool endsInOpenFile() const { return endsInOpenFile_; }
    // Whether a link was followed on the way.
    bool throughLink() const { return throughLink_; }
    // Where the path leads, absolute and with its links resolved.
    QString path() const;
    // "the standard output" (input, error) when the path leads through /proc's link to one of
    // the program's standard streams, as /dev/stdout does; empty otherwise.
    QString stream() const { return stream_; }
    // What the last name is now, following a link to an open file; false, with errno, when
    // nothing is there or it cannot be looked at.
    bool status(struct stat *status) const;

    QString error() const { return error_; }
    // The system's reason when a look failed; 0 when a link was refused.
    int errorNumber() const { return errorNumber_; }

private:
    // What the walk does after a link: go on with the names, or stop, resolved or failed.
    enum class Step { GoOn, Done, Failed };
    // A name on the way: whether it is the last, and how links are followed.
    struct Name
    {
        const QByteArray &name;
        bool last;
        Links links;
    };

    void reset();
    // Starts the walk at the root or the current folder.
    bool startAt(bool absolute);
    // Makes folder, open, the current folder, closing the one before.
    void moveTo(int folder, const QByteArray &folderPath);
    // Follows the link open as node: its names go before the rest, from the root when it is
    // absolute; *followed counts the links followed so far.
    Step followLink(int node, const struct stat &status, const Name &link, int *followed,
                    std::deque<QByteArray> *names);
    bool fail(int number);
    // fail() for a step of the walk.
    Step failedStep(int number);
    bool refuse(const QString &reason);
    // Whether the link, in the current folder, may be followed; refuses it when not.
    bool mayFollow(int folder, const struct stat &link, const QByteArray &linkPath);
    // Sets stream_ when the link followed is one of the program's standard streams in /proc.
    void noteStream(const QByteArray &folderPath, const QByteArray &name);

    int folder_ = -1;
    QByteArray folderPath_;
    QByteArray name_;
    bool endsInOpenFile_ = false;
    bool throughLink_ = false;
    QString stream_;
    QString error_;
    int errorNumber_ = 0;
};
