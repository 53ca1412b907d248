// The viewer's resources, code page 850: the menu bar with "~Snapshot" and "~Testshot" and the
// string table of window titles and error texts.
#include "viewer/resources.h"

namespace {

const RESMENUITEM MenuBarItems[] = {
    {MIS_TEXT, SnapshotCommand, "~Snapshot"},
    {MIS_TEXT, TestshotCommand, "~Testshot"},
};

const RESMENU Menus[] = {{MenuResource, MenuBarItems, 2}};

const RESSTRING Strings[] = {
    {HttpTitleString, "/h video"},          {PipeTitleString, "/n video"},
    {StandardInputTitleString, "/s video"}, {ObtainThreadErrorString, "Obtain Thread error!"},
    {SocketErrorString, "Socket() error!"},
};

} // namespace

const RESOURCES ProgramResources = {Strings, 5, Menus, 1};
