// The model's forwards of the project's request, its operation bracket and its collection
// (CHalvornModel.h).
#include "CHalvornModel.h"
#include "Project.h"

int32_t CHalvornModel::HandleProjectRequest(int64_t a, int64_t b, int64_t c, int64_t d)
{
    return GetProject()->HandleProjectRequest(this, a, b, c, d);
}

int64_t CHalvornModel::RunProjectOperation(int64_t a, int64_t b, int64_t c, int64_t d)
{
    Project* project = GetProject();
    const Project::OperationResult result = project->BeginProjectOperation(this, a, b, c, d);
    project->EndProjectOperation(this, result.iToken);
    return result.iValue;
}

int32_t CHalvornModel::GetProductCollection()
{
    Project* project = GetProject();
    return project ? project->GetProjectSetupValue(this) : 0;
}
