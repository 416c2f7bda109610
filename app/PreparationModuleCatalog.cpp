/*
 * Builds one command object per preparation command through the modules' factories. The vector's
 * order is the order in which the entry point attaches and checks them, so a new command needs a
 * factory call here to become reachable.
 */
#include "app/PreparationModuleCatalog.h"

#include "commands/AdniPetCoreCLI.h"
#include "commands/BrainExtractionCLI.h"
#include "commands/BrainParcellationCLI.h"
#include "commands/NormalizeCLI.h"
#include "commands/PetMotionCorrectionCLI.h"
#include "commands/RigidCLI.h"
#include "core/ISpatialNormalizationCLI.h"

namespace Pipeline::SpatialNormalization {

std::vector<std::shared_ptr<ISpatialNormalizationCLI>> buildCLIModules()
{
    std::vector<std::shared_ptr<ISpatialNormalizationCLI>> modules;
    modules.push_back(Standard::createCLI());
    modules.push_back(Adni::createCLI());
    modules.push_back(Rigid::createCLI());
    modules.push_back(Brain::createCLI());
    modules.push_back(BrainParcellation::createCLI());
    modules.push_back(Pet::createMotionCorrectionCLI());
    return modules;
}

}  // namespace Pipeline::SpatialNormalization
