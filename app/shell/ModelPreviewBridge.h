#pragma once
/// The model's preview service, backed by the preview hub once the engine exists: the model is made
/// before its compositor can be reached, so the cap it sets first is kept and handed on at attach.

#include "app/model/ModelServices.h"
#include "app/preview/PreviewHub.h"

#include <memory>

namespace divezuz::shell {

class ModelPreviewBridge final : public divezuz::PreviewHub {
public:
    void attach(std::shared_ptr<preview::PreviewHub> hub) {
        hub_ = std::move(hub);
        hub_->setPreviewFPS(cap_);
    }
    void setFrameRateCap(int fps) override {
        cap_ = std::max(fps, 1);
        if (hub_) {
            hub_->setPreviewFPS(cap_);
        }
    }
    // The model publishes meters only while something shows them: the main window's views do.
    bool hasVisiblePreview() const override { return hub_ && hub_->anyPreviewVisible(); }
    void recomputePreviewDemand() override {
        if (hub_) {
            hub_->recomputePreviewDemand();
        }
    }

private:
    std::shared_ptr<preview::PreviewHub> hub_;
    int cap_ = 60;
};

} // namespace divezuz::shell
