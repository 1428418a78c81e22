#pragma once

// For qmllint only: the types the program registers at run time in the
// module "Kelvo.Models" (main.cpp), described so the linter checks the views'
// use of them. Never linked into the program, which registers them itself.
#include "AudioSessionModel.h"
#include "ChannelListModel.h"
#include "ScanPathListModel.h"
#include "VstCatalogListModel.h"
#include "VstListModel.h"

#include <QtQml/qqml.h>

struct HardwareModelType {
    Q_GADGET
    QML_FOREIGN(ChannelListModel)
    QML_NAMED_ELEMENT(HardwareModel)
    QML_SINGLETON
};

struct VirtualModelType {
    Q_GADGET
    QML_FOREIGN(ChannelListModel)
    QML_NAMED_ELEMENT(VirtualModel)
    QML_SINGLETON
};

struct OutputModelType {
    Q_GADGET
    QML_FOREIGN(ChannelListModel)
    QML_NAMED_ELEMENT(OutputModel)
    QML_SINGLETON
};

struct VstListModelType {
    Q_GADGET
    QML_FOREIGN(VstListModel)
    QML_NAMED_ELEMENT(VstListModel)
};

struct ScanPathListModelType {
    Q_GADGET
    QML_FOREIGN(ScanPathListModel)
    QML_NAMED_ELEMENT(ScanPathListModel)
};

struct VstCatalogListModelType {
    Q_GADGET
    QML_FOREIGN(VstCatalogListModel)
    QML_NAMED_ELEMENT(VstCatalogListModel)
};

struct AudioSessionModelType {
    Q_GADGET
    QML_FOREIGN(AudioSessionModel)
    QML_NAMED_ELEMENT(AudioSessionModel)
};
