import type { ReactNode } from "react";
import { ConfigProvider } from "../config/config-provider";
import { useAuth } from "./auth-provider";

/** The shared configuration of whoever is signed in, following each sign-in and sign-out. */
export function UserConfigProvider({ children }: { children: ReactNode }) {
  const { user, isInitialized } = useAuth();
  return (
    <ConfigProvider userId={user?.id ?? null} sessionKnown={isInitialized}>
      {children}
    </ConfigProvider>
  );
}
