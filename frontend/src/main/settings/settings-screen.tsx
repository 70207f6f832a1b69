// The settings view: a list of eight sections on the left, the chosen one on the right. Every
// section stays mounted, so their start-up work (the tray's format and icon, the daily goal, the
// extension's presence, the version) runs when the main window starts.
import Box from "@mui/joy/Box";
import Divider from "@mui/joy/Divider";
import List from "@mui/joy/List";
import ListItem from "@mui/joy/ListItem";
import ListItemButton from "@mui/joy/ListItemButton";
import Typography from "@mui/joy/Typography";
import { memo, useState, type ReactNode } from "react";
import { ProfileCard } from "../components/connection";
import { AppearanceSection } from "./appearance-section";
import { ConnectionsPanel } from "./connections-panel";
import { ExtensionsSection } from "./extensions-section";
import { GeneralSection } from "./general-section";
import { GoalsSection } from "./goals-section";
import { ReportingSection } from "./reporting-section";
import { UpdatesSection } from "./updates-section";
import { SETTINGS_SECTIONS, type SectionId } from "./settings-model";
import { SlideViews, type SlideDirection } from "./slide-views";

const order = (id: SectionId) => SETTINGS_SECTIONS.findIndex((s) => s.id === id);
const direction = (from: SectionId, to: SectionId): SlideDirection => (order(to) > order(from) ? "down" : "up");

function Scroll({ children }: { children: ReactNode }) {
  return (
    <Box sx={{ px: 3, py: 1 }}>
      <Box sx={{ maxWidth: 460 }}>{children}</Box>
    </Box>
  );
}

export const SettingsScreen = memo(function SettingsScreen({ onForgotten }: { onForgotten: () => void }) {
  const [active, setActive] = useState<SectionId>("profile");
  const sections: Record<SectionId, ReactNode> = {
    profile: (
      <Scroll>
        <ProfileCard />
      </Scroll>
    ),
    general: (
      <Scroll>
        <GeneralSection />
      </Scroll>
    ),
    reporting: (
      <Scroll>
        <ReportingSection />
      </Scroll>
    ),
    goals: (
      <Scroll>
        <GoalsSection />
      </Scroll>
    ),
    theme: (
      <Scroll>
        <AppearanceSection />
      </Scroll>
    ),
    extensions: (
      <Scroll>
        <ExtensionsSection />
      </Scroll>
    ),
    updates: (
      <Scroll>
        <UpdatesSection />
      </Scroll>
    ),
    jira: (
      <Scroll>
        <ConnectionsPanel onForgotten={onForgotten} />
      </Scroll>
    ),
  };
  return (
    <Box data-view="settings" sx={{ display: "flex", pt: 2, height: "100%", minHeight: 0 }}>
      <Box component="nav" aria-label="Settings sections" sx={{ width: 200, flexShrink: 0, px: 1.5 }}>
        <Typography level="h3" sx={{ px: 1, mb: 1 }}>
          Settings
        </Typography>
        <List size="sm" sx={{ "--ListItem-radius": "8px", gap: 0.25 }}>
          {SETTINGS_SECTIONS.map((s) => (
            <ListItem key={s.id}>
              <ListItemButton
                selected={active === s.id}
                // The chosen section keeps the body's text colour on the soft accent: readable in
                // every palette and mode (the component's own selected colour is not in dark ones).
                sx={{ "&.Mui-selected": { bgcolor: "primary.softBg", color: "text.primary", fontWeight: 600 } }}
                aria-current={active === s.id ? "page" : undefined}
                onClick={() => setActive(s.id)}
              >
                {s.label}
              </ListItemButton>
            </ListItem>
          ))}
        </List>
      </Box>
      <Divider orientation="vertical" />
      <Box sx={{ flex: 1, minWidth: 0, minHeight: 0 }}>
        <SlideViews active={active} views={sections} directionOf={direction} scrolls />
      </Box>
    </Box>
  );
});

export default SettingsScreen;
