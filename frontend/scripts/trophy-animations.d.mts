export declare const ANIMATION_DIR: string;
export declare const TEMPLATE_FILE: string;
export declare const TROPHY_COLOURS: Record<string, { main: string; second: string; stand: string }>;
export declare const TEMPLATE_COLOURS: { main: string; second: string; stand: string };
export declare function variantFile(palette: string): string;
export declare function makeVariants(templateText: string): { palette: string; file: string; text: string }[];
export declare function readTemplate(): string;
