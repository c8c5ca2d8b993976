#pragma once
// Objects, events, components, streams and string lists of the platform layer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

// The root of every class whose instances travel as "Sender" or sit in an
// object slot. Deleting through a TObject* is safe.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = default;
  TObject& operator=(const TObject&) = default;
  virtual ~TObject() = default;
};

// --- Events -----------------------------------------------------------------
// An event is a method reference: a callable plus the object it is bound to.
// Two events compare equal when they call the same member function on the same
// object, or are copies of the same bound callable; that lets an event that was
// added to a list be removed again.
template <typename Signature>
class TEvent;

template <typename R, typename... A>
class TEvent<R(A...)> {
 public:
  TEvent() = default;
  TEvent(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): "no handler"

  // Binds member function M of `object`: TEvent<...>::Of<&TForm1::Button1Click>(this).
  template <auto M, typename C>
  static TEvent Of(C* object) {
    TEvent e;
    e.FData = object;
    e.FCode = &MemberThunk<C, M>;
    return e;
  }

  // Binds any callable; `object` is the object it belongs to (may be null).
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TEvent> && std::is_invocable_r_v<R, F&, A...>>>
  TEvent(F&& callable, void* object = nullptr)  // NOLINT(google-explicit-constructor): handlers read like assignments
      : FData(object), FCallable(std::make_shared<std::function<R(A...)>>(std::forward<F>(callable))) {}

  bool Assigned() const { return FCode != nullptr || FCallable != nullptr; }
  explicit operator bool() const { return Assigned(); }
  void* Data() const { return FData; }

  R operator()(A... args) const {
    if (FCode) return FCode(FData, std::forward<A>(args)...);
    return (*FCallable)(std::forward<A>(args)...);
  }

  friend bool operator==(const TEvent& a, const TEvent& b) {
    return a.FData == b.FData && a.FCode == b.FCode && a.FCallable == b.FCallable;
  }

 private:
  using TThunk = R (*)(void*, A...);
  template <typename C, auto M>
  static R MemberThunk(void* object, A... args) {
    return (static_cast<C*>(object)->*M)(std::forward<A>(args)...);
  }

  void* FData = nullptr;
  TThunk FCode = nullptr;
  std::shared_ptr<std::function<R(A...)>> FCallable;
};

using TNotifyEvent = TEvent<void(TObject* Sender)>;

// --- Persistent objects and components --------------------------------------

class TPersistent : public TObject {
 public:
  // Copies the state of `source`; the base raises EConvertError
  // "Cannot assign a %s to a %s" because nothing is known to copy.
  virtual void Assign(const TPersistent* source);
};

// A component belongs to an owner, which frees it with itself. A component
// freed on its own leaves its owner's list.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* GetOwner() const { return FOwner; }
  const String& GetName() const { return FName; }
  void SetName(const String& name) { FName = name; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* GetComponent(int index) const { return FComponents.at(static_cast<std::size_t>(index)); }
  TComponent* FindComponent(const String& name) const;

  // Called when `component`, which this component refers to, is being freed.
  virtual void Notification(TComponent* component) { (void)component; }

 private:
  TComponent* FOwner;  // non-owning back-link
  String FName;
  std::vector<TComponent*> FComponents;  // owned
};

// --- Streams ----------------------------------------------------------------

enum TSeekOrigin : std::uint8_t { soBeginning, soCurrent, soEnd };

// A byte stream with a position. Read/Write move as far as they can and return
// the count; ReadBuffer/WriteBuffer raise EReadError/EWriteError when short.
class TStream : public TObject {
 public:
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;

  std::int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }
  virtual std::int64_t GetSize();
  virtual void SetSize(std::int64_t size);

  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies `count` bytes from the current position of `source`; 0 copies the
  // whole of `source` from its beginning. Returns the count copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// A stream in memory, growing as it is written. The block grows by doubling,
// through realloc while small and by remapping once it is mapped (from a few
// MiB on, see Reserve), and bytes are zeroed only where a write or SetSize
// leaves a gap, not where they are written over at once.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(TMemoryStream&& other) noexcept;
  TMemoryStream& operator=(TMemoryStream&& other) noexcept;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t GetSize() override { return static_cast<std::int64_t>(FSize); }
  void SetSize(std::int64_t size) override;
  void Clear();
  // Takes room for `capacity` bytes at once, so that a stream whose size is
  // foreseen grows without copying; nothing is written or zeroed.
  void SetCapacity(std::int64_t capacity) { Reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, capacity))); }

  const std::uint8_t* Memory() const { return FData; }
  std::uint8_t* Memory() { return FData; }
  // Reads `count` bytes; false when fewer were there (those are read, as
  // Read does). Inline, for readers of many small fields.
  bool ReadExact(void* buffer, std::size_t count) {
    const auto position = static_cast<std::size_t>(FPosition);
    if (position > FSize || count > FSize - position)
      return Read(buffer, static_cast<std::int64_t>(count)) == static_cast<std::int64_t>(count);
    if (count > 0) std::memcpy(buffer, FData + position, count);
    FPosition += static_cast<std::int64_t>(count);
    return true;
  }

  void LoadFromStream(TStream& source);
  void LoadFromFile(const String& fileName);
  void SaveToStream(TStream& target) const;
  void SaveToFile(const String& fileName) const;

 private:
  // Room for `size` bytes; raises std::bad_alloc when there is none.
  void Reserve(std::size_t size);
  // Gives the block back.
  void Release() noexcept;
  // Sets the size to `size`, at least the current one, zeroing the bytes added.
  void Grow(std::size_t size);

  std::uint8_t* FData = nullptr;
  std::size_t FSize = 0;
  std::size_t FCapacity = 0;
  std::int64_t FPosition = 0;
};

enum TFileMode : std::uint16_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmCreate = 0xFF00,
};

// A stream on a file. Creating raises EFCreateError "Cannot create file
// \"%s\". %s", opening EFOpenError "Cannot open file \"%s\". %s" and a failed
// write EWriteError "Cannot write file \"%s\". %s", naming the file and the
// system's reason ("No space left on device").
class TFileStream : public TStream {
 public:
  TFileStream(const String& fileName, std::uint16_t mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  const String& GetFileName() const { return FFileName; }

 private:
  String FFileName;
  int FHandle = -1;
};

// --- String lists -----------------------------------------------------------

// An ordered list of texts, each with an optional object. With OwnsObjects the
// list frees the objects it drops.
class TStringList : public TPersistent {
 public:
  TStringList() = default;
  explicit TStringList(bool ownsObjects) : FOwnsObjects(ownsObjects) {}
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  const String& GetString(int index) const;
  void SetString(int index, const String& text);
  TObject* GetObject(int index) const;
  void SetObject(int index, TObject* object);
  int Add(const String& text) { return AddObject(text, nullptr); }
  int AddObject(const String& text, TObject* object);
  void Insert(int index, const String& text);
  void Delete(int index);
  void Clear();
  int IndexOf(const String& text) const;  // ASCII case-insensitive, as the platform does
  // The lines joined with CR LF after each; setting splits at CR LF, CR or LF.
  String GetText() const;
  void SetText(const String& text);
  void Assign(const TPersistent* source) override;
  bool GetOwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool owns) { FOwnsObjects = owns; }

 private:
  struct TItem {
    String Text;
    TObject* Object = nullptr;
  };
  std::vector<TItem> FItems;
  bool FOwnsObjects = false;
};
