/*
 * Implements an ownership tree of components, byte streams over memory and over files, and string
 * lists. A TComponent registers with its owner when constructed. Destroying it frees its children,
 * then unlinks it from the owner and notifies its siblings. TStream builds size queries, exact
 * reads and writes, and copying on three virtual primitives: Read, Write and Seek. TMemoryStream
 * implements these over a growable block, from malloc or, on Linux, from anonymous mappings once
 * the block reaches MapFrom. TFileStream implements them over a POSIX file descriptor. TStringList
 * keeps text and object pairs and deletes the objects it drops when it owns them.
 */
#include "Classes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <typeinfo>
#include <utility>

// --- TPersistent / TComponent -----------------------------------------------

void TPersistent::Assign(const TPersistent* source) {
  // typeid(...).name() is the implementation's type name, which some compilers give in mangled
  // form.
  const String from = source ? Utf8ToString(typeid(*source).name()) : String(u"nil");
  throw EConvertError(u"Cannot assign a " + from + u" to a " + Utf8ToString(typeid(*this).name()));
}

TComponent::TComponent(TComponent* AOwner) : FOwner(AOwner) {
  // Registering here is what lets the owner's destructor free this component.
  if (FOwner) FOwner->FComponents.push_back(this);
}

TComponent::~TComponent() {
  // Owned components go first, newest first; each leaves our list itself.
  while (!FComponents.empty()) {
    TComponent* child = FComponents.back();
    // The child's destructor erases it from FComponents, and the loop depends on that to shrink
    // the list, so it must not pop the entry itself too.
    delete child;
  }
  if (FOwner) {
    auto& siblings = FOwner->FComponents;
    // The entry is erased before siblings are notified, so no Notification handler sees the
    // component still listed. Only siblings are told; other components that refer to it are not.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    for (TComponent* sibling : siblings) sibling->Notification(this);
  }
}

TComponent* TComponent::FindComponent(const String& name) const {
  for (TComponent* c : FComponents)
    if (SameText(c->FName, name)) return c;
  return nullptr;
}

// --- TStream ----------------------------------------------------------------

std::int64_t TStream::GetSize() {
  // The size comes from three Seek calls, which restore the old position afterwards, so the stream
  // must support soEnd.
  const std::int64_t position = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::SetSize(std::int64_t) { throw EStreamError(u"Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
  // A zero count never calls Read; any shorter result raises.
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
  if (count == 0) {
    // A count of 0 means the whole source: it rewinds and copies everything.
    source.SetPosition(0);
    count = source.GetSize();
  }
  // The buffer holds at most 64 KiB. Example: a count of 100000 copies 65536 bytes, then 34464.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
  std::int64_t left = count;
  while (left > 0) {
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  // A short read throws inside ReadBuffer, so the loop finishing means exactly count bytes were
  // copied.
  return count;
}

// --- TMemoryStream ----------------------------------------------------------

namespace {

#ifdef __linux__
// Blocks from this size on are mapped straight from the kernel in whole
// multiples of it: they grow by remapping, never by copying, and are backed
// by huge pages where the kernel offers them, which saves a page fault per
// 4 KiB of a snapshot that is written once from start to end.
constexpr std::size_t MapFrom = std::size_t{2} << 20;
#endif

}  // namespace

TMemoryStream::~TMemoryStream() { Release(); }

void TMemoryStream::Release() noexcept {
#ifdef __linux__
  // The capacity tells which allocator owns the block, since Reserve maps exactly when the
  // capacity is at least MapFrom; a block below that goes to free, which also takes null.
  if (FCapacity >= MapFrom) {
    munmap(FData, FCapacity);
    return;
  }
#endif
  std::free(FData);
}

// The moved-from stream is left empty, so its destructor releases nothing.
TMemoryStream::TMemoryStream(TMemoryStream&& other) noexcept
    : FData(std::exchange(other.FData, nullptr)),
      FSize(std::exchange(other.FSize, 0)),
      FCapacity(std::exchange(other.FCapacity, 0)),
      FPosition(std::exchange(other.FPosition, 0)) {}

TMemoryStream& TMemoryStream::operator=(TMemoryStream&& other) noexcept {
  if (this != &other) {
    Release();
    FData = std::exchange(other.FData, nullptr);
    FSize = std::exchange(other.FSize, 0);
    FCapacity = std::exchange(other.FCapacity, 0);
    FPosition = std::exchange(other.FPosition, 0);
  }
  return *this;
}

void TMemoryStream::Reserve(std::size_t size) {
  if (size <= FCapacity) return;
  // Grows to at least double, and to at least 256. Example: a capacity of 0 asked for 10 gets 256;
  // a capacity of 256 asked for 300 gets 512.
  std::size_t capacity = std::max({size, FCapacity * 2, std::size_t{256}});
#ifdef __linux__
  if (capacity >= MapFrom) {
    // Keeps the rounding below from overflowing.
    if (capacity > SIZE_MAX - MapFrom) throw std::bad_alloc();
    // Rounds up to whole 2 MiB units: 3 MiB becomes 4 MiB.
    capacity = (capacity + MapFrom - 1) / MapFrom * MapFrom;
    void* data = MAP_FAILED;
    if (FCapacity >= MapFrom) {
      // mremap may move the mapping but keeps its contents, so nothing is copied.
      data = mremap(FData, FCapacity, capacity, MREMAP_MAYMOVE);
    } else {
      data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (data != MAP_FAILED) {
        // The advice is only a hint, and its result is ignored.
        madvise(data, capacity, MADV_HUGEPAGE);
        if (FSize > 0) std::memcpy(data, FData, FSize);
        // The malloc block is freed only after a successful map. On failure FData is still intact
        // when bad_alloc is thrown.
        std::free(FData);
      }
    }
    if (data == MAP_FAILED) throw std::bad_alloc();
    FData = static_cast<std::uint8_t*>(data);
    FCapacity = capacity;
    return;
  }
#endif
  // realloc leaves the old block in place on failure, so the stream is unchanged when bad_alloc is
  // thrown.
  auto* data = static_cast<std::uint8_t*>(std::realloc(FData, capacity));
  if (data == nullptr) throw std::bad_alloc();
  FData = data;
  FCapacity = capacity;
}

void TMemoryStream::Grow(std::size_t size) {
  Reserve(size);
  // Only the bytes beyond the old size are zeroed; Reserve leaves them undefined.
  if (size > FSize) std::memset(FData + FSize, 0, size - FSize);
  FSize = size;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(FSize);
  // A position at or past the end, which Seek allows, reads nothing.
  if (count <= 0 || FPosition >= size) return 0;
  const std::int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, FData + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t end = FPosition + count;
  if (end > static_cast<std::int64_t>(FSize)) {
    // Only a gap left by seeking past the end needs zeroes; the rest is
    // written over right below.
    if (FPosition > static_cast<std::int64_t>(FSize)) Grow(static_cast<std::size_t>(FPosition));
    // Example: with a size of 10 and the position at 20, writing 5 bytes zeroes bytes 10 to 19,
    // reserves 25 and sets the size to 25.
    Reserve(static_cast<std::size_t>(end));
    FSize = static_cast<std::size_t>(end);
  }
  std::memcpy(FData + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == soCurrent) base = FPosition;
  if (origin == soEnd) base = static_cast<std::int64_t>(FSize);
  // A position is never negative, but it may go past the end.
  FPosition = std::max<std::int64_t>(0, base + offset);
  return FPosition;
}

void TMemoryStream::SetSize(std::int64_t size) {
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, size));
  // Shrinking only lowers FSize and keeps the capacity.
  if (n > FSize)
    Grow(n);
  else
    FSize = n;
  // Pulls the position back inside the data after a shrink.
  FPosition = std::min(FPosition, static_cast<std::int64_t>(FSize));
}

// Keeps the block and its capacity for reuse.
void TMemoryStream::Clear() {
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const std::int64_t size = source.GetSize();
  // SetSize zeroes the new bytes first, and the read then overwrites them in place.
  SetSize(size);
  source.ReadBuffer(FData, size);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

// Writes the whole content, whatever the position is.
void TMemoryStream::SaveToStream(TStream& target) const { target.WriteBuffer(FData, static_cast<std::int64_t>(FSize)); }

void TMemoryStream::SaveToFile(const String& fileName) const {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// --- TFileStream ------------------------------------------------------------

TFileStream::TFileStream(const String& fileName, std::uint16_t mode) : FFileName(fileName) {
  const std::string path = StringToUtf8(fileName);
  if (mode == fmCreate) {
    // fmCreate empties an existing file; 0666 is further reduced by the process umask.
    FHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + SysErrorMessage(errno));
  } else {
    int flags = O_RDONLY;
    // Only the low two bits of the mode choose the access.
    if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
    if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
    FHandle = ::open(path.c_str(), flags | O_CLOEXEC);
    struct stat info {};
    // Opening a directory read-only succeeds on POSIX, so it is closed here and EISDIR is set so
    // the message names the right reason.
    if (FHandle >= 0 && fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
    if (FHandle < 0) throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + SysErrorMessage(errno));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(FHandle, bytes + done, static_cast<std::size_t>(count - done));
    // A read broken by a signal is retried.
    if (n < 0 && errno == EINTR) continue;
    // End of file or an error stops the loop with what was read; ReadBuffer turns a short count
    // into EReadError.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(FHandle, bytes + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      throw EWriteError(u"Cannot write file \"" + FFileName + u"\". " + SysErrorMessage(error));
    }
    // A zero-byte write stops the loop instead of spinning, and the short count makes WriteBuffer
    // raise.
    if (n == 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  // Indexed by TSeekOrigin, whose values 0 to 2 follow this order.
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const off_t r = ::lseek(FHandle, offset, kWhence[origin]);
  return r < 0 ? -1 : r;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(FHandle, size) != 0) throw EStreamError(u"Stream size cannot be changed");
  // ftruncate does not move the file offset, so a position past the new end is pulled back.
  if (GetPosition() > size) SetPosition(size);
}

// --- TStringList ------------------------------------------------------------

TStringList::~TStringList() { Clear(); }

// at() throws std::out_of_range for a bad index; a negative index becomes a huge size_t and fails
// the same way.
const String& TStringList::GetString(int index) const { return FItems.at(static_cast<std::size_t>(index)).Text; }

void TStringList::SetString(int index, const String& text) { FItems.at(static_cast<std::size_t>(index)).Text = text; }

TObject* TStringList::GetObject(int index) const { return FItems.at(static_cast<std::size_t>(index)).Object; }

void TStringList::SetObject(int index, TObject* object) {
  TItem& item = FItems.at(static_cast<std::size_t>(index));
  // Setting the object already held does not delete it.
  if (FOwnsObjects && item.Object != object) delete item.Object;
  item.Object = object;
}

int TStringList::AddObject(const String& text, TObject* object) {
  FItems.push_back({text, object});
  return Count() - 1;
}

void TStringList::Insert(int index, const String& text) {
  // The index is clamped: -5 inserts at the front, and anything past Count appends.
  FItems.insert(FItems.begin() + std::clamp(index, 0, Count()), TItem{text, nullptr});
}

void TStringList::Delete(int index) {
  TItem& item = FItems.at(static_cast<std::size_t>(index));
  if (FOwnsObjects) delete item.Object;
  // at() above has already checked the index before this erase.
  FItems.erase(FItems.begin() + index);
}

void TStringList::Clear() {
  if (FOwnsObjects)
    for (auto& item : FItems) delete item.Object;
  FItems.clear();
}

int TStringList::IndexOf(const String& text) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i].Text, text)) return static_cast<int>(i);
  return -1;
}

String TStringList::GetText() const {
  String text;
  for (const auto& item : FItems) {
    text += item.Text;
    // Every line, the last one included, ends in CR LF: {"a","b"} becomes "a\r\nb\r\n".
    text += u"\r\n";
  }
  return text;
}

void TStringList::SetText(const String& text) {
  Clear();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      Add(text.substr(start, i - start));
      // CR LF counts as one break. Example: "a\r\n\nb" gives "a", "", "b".
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  // Text after the last break becomes a line, but a final break adds no empty line, so
  // SetText(GetText()) gives back the same lines.
  if (start < text.size()) Add(text.substr(start));
}

void TStringList::Assign(const TPersistent* source) {
  const auto* list = dynamic_cast<const TStringList*>(source);
  if (!list) {
    TPersistent::Assign(source);
    return;
  }
  // Without this check, assigning a list to itself would clear it.
  if (list == this) return;
  Clear();
  // An owning list takes no objects from the source, so two lists never delete the same object.
  for (const auto& item : list->FItems) FItems.push_back({item.Text, FOwnsObjects ? nullptr : item.Object});
}
