export declare const ANIMATION_DIR: string;
export declare const CLOCK_TEMPLATE_FILE: string;
export declare const TEMPLATE_RING: string;
export declare const TEMPLATE_HANDS: string;
export declare const CLOCK_COLOURS: Record<string, { ring: string; hands: string }>;
export declare function clockFile(palette: string): string;
export declare function makeClockVariants(templateText: string): { palette: string; file: string; text: string }[];
export declare function readClockTemplate(): string;
