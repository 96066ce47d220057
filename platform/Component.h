// The component base: an owner, a name, owned children freed by their owner, a
// state with Loading/Designing/Destroying flags, Loaded() and notifications.
//
// A form builds its components while Loading is set and calls Loaded() on each
// afterwards, so "being loaded from the form file" has its meaning here. Designing
// is never set at run time. All calls belong to the thread that owns the form
// (the GUI thread).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora {

enum class TOperation { opInsert, opRemove };

class TComponent {
  public:
    // Flags of ComponentState().
    static constexpr std::uint32_t csLoading = 0x01;
    static constexpr std::uint32_t csDesigning = 0x02;
    static constexpr std::uint32_t csDestroying = 0x04;

    explicit TComponent(TComponent* owner = nullptr);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    std::intptr_t Tag() const { return tag_; }
    void SetTag(std::intptr_t tag) { tag_ = tag; }

    std::uint32_t ComponentState() const { return state_; }
    bool IsLoading() const { return (state_ & csLoading) != 0; }
    bool IsDesigning() const { return (state_ & csDesigning) != 0; }
    bool IsDestroying() const { return (state_ & csDestroying) != 0; }
    // Marks the start of loading from a form description (the form calls this on
    // each component it builds, then Loaded() on each when all exist).
    void BeginLoading() { state_ |= csLoading; }
    // Clears Loading. Overrides call the base first, then do their own work.
    virtual void Loaded();

    const std::vector<TComponent*>& Components() const { return components_; }
    TComponent* FindComponent(const std::string& name) const;

    // Tells this component that another one was inserted or is going away, so that
    // references to it can be cleared. Overrides call the base.
    virtual void Notification(TComponent* component, TOperation operation);
    // Asks to be told (Notification opRemove) when component goes away, even if it
    // is owned elsewhere.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Copies another component's settings; the base refuses (raises EConvertError).
    virtual void Assign(const TComponent* source);

  protected:
    // The first step of destruction: sets Destroying. Derived destructors that must
    // run work while still whole call it first; the base destructor calls it too.
    void Destroying() { state_ |= csDestroying; }

  private:
    void InsertComponent(TComponent* child);
    void RemoveComponent(TComponent* child);

    TComponent* owner_;
    std::string name_;
    std::intptr_t tag_ = 0;
    std::uint32_t state_ = 0;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
};

}  // namespace velmora
