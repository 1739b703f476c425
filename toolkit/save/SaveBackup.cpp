#include "SaveBackup.h"

#include "Error.h"
#include "Paths.h"
#include "TestPoints.h"

#include <QByteArrayView>
#include <QCryptographicHash>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// "SIZE DIGEST NAME": the size and digest of what the file NAME is to get.
constexpr char RecordAttribute[] = "user.velmora.replaced-by";
// Numbers are looked at until this many in a row are missing, so that a
// backup removed among others hides none above it.
constexpr int missingInARow = 8;
constexpr int mostBackups = 999999;

std::string backupName(const SaveFolder& folder, int number) {
    return folder.hiddenStem("velmora-backup") + '-' + std::to_string(number);
}

std::uint64_t sizeOf(const struct stat& status) {
    return std::uint64_t(std::max<off_t>(status.st_size, 0));
}

// Of the first size bytes of file, as hex; empty when they cannot be read.
std::string digestOf(int file, std::uint64_t size) {
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    std::vector<char> buffer(std::size_t(1) << 20);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(buffer.size(), size - at));
        const ssize_t got = readAt(file, buffer.data(), wanted, at);
        if (got <= 0) return {};
        hash.addData(QByteArrayView(buffer.data(), got));
        at += std::uint64_t(got);
    }
    return hash.result().toHex().toStdString();
}

bool sameBytes(int a, int b, std::uint64_t size) {
    std::vector<char> left(std::size_t(1) << 16), right(left.size());
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t wanted = std::size_t(std::min<std::uint64_t>(left.size(), size - at));
        if (readAt(a, left.data(), wanted, at) != ssize_t(wanted) ||
            readAt(b, right.data(), wanted, at) != ssize_t(wanted) ||
            !std::equal(left.begin(), left.begin() + std::ptrdiff_t(wanted), right.begin()))
            return false;
        at += wanted;
    }
    return true;
}

struct Record {
    std::uint64_t size = 0;
    std::string digest;
    std::string name;
};

std::optional<Record> recordOf(int backup) {
    char text[512];
    const ssize_t length = ::fgetxattr(backup, RecordAttribute, text, sizeof text);
    if (length <= 0) return std::nullopt;
    const std::string value(text, std::size_t(length));
    const std::size_t first = value.find(' ');
    const std::size_t second = first == std::string::npos ? first : value.find(' ', first + 1);
    if (second == std::string::npos) return std::nullopt;
    Record record;
    try {
        record.size = std::stoull(value.substr(0, first));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    record.digest = value.substr(first + 1, second - first - 1);
    record.name = value.substr(second + 1);
    return record;
}

} // namespace

std::vector<FoundBackup> backupsOf(const SaveFolder& folder, int file) {
    std::vector<FoundBackup> found;
    struct stat fileStatus {};
    const bool haveFile =
        file >= 0 && ::fstat(file, &fileStatus) == 0 && S_ISREG(fileStatus.st_mode);
    std::optional<std::string> fileDigest;
    for (int number = 1, missing = 0; number <= mostBackups && missing < missingInARow; ++number) {
        const std::string name = backupName(folder, number);
        FileHandle backup(::openat(folder.handle(), name.c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!backup && errno == ENOENT) {
            ++missing;
            continue;
        }
        // Not a backup, but the look for one failed: that failure, never
        // a backup found.
        if (!backup && (errno == EMFILE || errno == ENFILE || errno == ENOMEM))
            throw Error::cannotCreate(folder.pathOf(folder.targetName()), errno);
        missing = 0;
        struct stat status {};
        if (!backup || ::fstat(backup.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            // What it holds is out of reach; the user can tell.
            found.push_back({name, false});
            continue;
        }
        const std::optional<Record> record = recordOf(backup.get());
        // Another file's, whose name starts the same.
        if (record && record->name != folder.targetName()) continue;
        bool spare = false;
        if (haveFile) {
            if (record && record->size == sizeOf(fileStatus)) {
                if (!fileDigest) fileDigest = digestOf(file, sizeOf(fileStatus));
                spare = !fileDigest->empty() && *fileDigest == record->digest;
            }
            if (!spare && status.st_size == fileStatus.st_size)
                spare = sameBytes(file, backup.get(), sizeOf(fileStatus));
        }
        found.push_back({name, spare});
    }
    return found;
}

std::vector<std::string> interruptedSaveBackups(const std::string& path) {
    std::vector<std::string> paths;
    try {
        const std::string file = realPathOf(endOfLinks(path));
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return paths;
        const SaveFolder folder(path, file);
        const FileHandle target(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        for (const FoundBackup& backup : backupsOf(folder, target.get()))
            if (!backup.spare) paths.push_back(folder.pathOf(backup.name));
    } catch (const Error&) {
        // A path the open reports on its own.
    }
    return paths;
}

SaveBackup::SaveBackup(const std::string& path, const SaveFolder& folder, int file,
                       std::uint64_t oldSize, int newContents, std::uint64_t newSize)
    : folder_(folder) {
    // The copy is made under no name where it can be; elsewhere under a
    // temporary one, never under the backup's.
    NamedFile temporary;
    copy_ = folder.unnamedFile(0600);
    if (!copy_ && !folder.underFreshName(temporary, "velmora", [&](const std::string& name) {
            copy_.reset(::openat(folder.handle(), name.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            return bool(copy_);
        }))
        throw Error::cannotCreate(path, errno);
    SaveFolder::holdAsOwn(copy_.get());
    const auto fail = [&](const Error& error) {
        if (!temporary.name.empty()) ::unlinkat(folder.handle(), temporary.name.c_str(), 0);
        throw error;
    };
    const std::uint64_t half = oldSize / 2;
    bool copied = copyBytes(file, copy_.get(), 0, half);
    if (copied) {
        stopHereForTests("backup");
        copied = copyBytes(file, copy_.get(), half, oldSize);
    }
    if (!copied) fail(Error::streamWrite(errno));
    // Where the file system keeps no such attribute, a backup found later
    // is spare only while the file holds its bytes.
    const std::string record =
        std::to_string(newSize) + ' ' + digestOf(newContents, newSize) + ' ' + folder.targetName();
    ::fsetxattr(copy_.get(), RecordAttribute, record.data(), record.size(), 0);
    if (::fsync(copy_.get()) != 0 && errno != EINVAL) fail(Error::streamWrite(errno));

    // From its temporary name to a backup's, between two signals.
    const SignalsHeld held;
    if (temporary.guard.removedBySignal()) {
        waitWhileSignalEnds();
        fail(Error::cannotCreate(path, EINTR));
    }
    for (int number = 1;; ++number) {
        if (number > mostBackups) fail(Error::cannotCreate(path, EEXIST));
        named_.name = backupName(folder, number);
        named_.guard = NameRemovedOnSignal(folder.handle(), named_.name);
        if (temporary.name.empty() ? folder.name(copy_.get(), named_.name)
                                   : folder.renameUnlessTaken(temporary.name, named_.name))
            break;
        const int why = errno;
        named_ = {};
        if (why != EEXIST) fail(Error::cannotCreate(path, why));
    }
    temporary.guard.disarm();
    folder.sync();
}

SaveBackup::~SaveBackup() {
    if (!kept_) remove();
}

bool SaveBackup::keep() {
    kept_ = true;
    return named_.guard.disarm();
}

void SaveBackup::remove() {
    if (named_.name.empty()) return;
    ::unlinkat(folder_.handle(), named_.name.c_str(), 0);
    named_ = {};
}
