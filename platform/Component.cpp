/*
 * Keeps a tree of owned components plus two-way links between components of different owners, so
 * that pointers can be cleared before their target is gone. Destruction tells linked components
 * first, then deletes the children, and leaves the owner last.
 */
#include "platform/Component.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace velmora {

TComponent::TComponent(TComponent* owner) : owner_(owner) {
    // Only the TComponent part of the new object exists here, so siblings notified of the
    // insertion must not use its derived type.
    if (owner_) owner_->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Everyone who asked is told first, while this object is still a TComponent.
    auto notifies = freeNotifies_;
    // The loop walks a copy, since the callbacks may change this list.
    freeNotifies_.clear();
    for (TComponent* c : notifies) {
        c->RemoveFreeNotification(this);
        c->Notification(this, TOperation::opRemove);
    }
    // Owned children go in reverse order of creation.
    while (!components_.empty()) {
        TComponent* child = components_.back();
        components_.pop_back();
        // Cleared so that the child's destructor does not call back into RemoveComponent.
        child->owner_ = nullptr;
        delete child;
    }
    if (owner_) owner_->RemoveComponent(this);
}

void TComponent::Loaded() {
    state_ &= ~csLoading;
}

TComponent* TComponent::FindComponent(const std::string& name) const {
    for (TComponent* c : components_)
        if (c->name_ == name) return c;
    return nullptr;
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == TOperation::opRemove) RemoveFreeNotification(component);
    // Each child passes the news on to its own children, so the whole subtree hears it.
    for (TComponent* c : components_) {
        if (c != component) c->Notification(component, operation);
    }
}

void TComponent::FreeNotification(TComponent* component) {
    if (!component || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end())
        freeNotifies_.push_back(component);
    // The link is stored on both sides, so whichever component dies first removes itself from the
    // other.
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
        component->freeNotifies_.end())
        component->freeNotifies_.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    std::erase(freeNotifies_, component);
}

void TComponent::Assign(const TComponent* source) {
    throw EConvertError("Impossible d'assigner " + (source ? source->Name() : std::string("nil")) +
                        " à " + Name());
}

void TComponent::InsertComponent(TComponent* child) {
    components_.push_back(child);
    for (TComponent* c : components_)
        if (c != child) c->Notification(child, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* child) {
    // Erased before the loop, so the dying child is not notified about itself.
    std::erase(components_, child);
    for (TComponent* c : components_) c->Notification(child, TOperation::opRemove);
}

}  // namespace velmora
