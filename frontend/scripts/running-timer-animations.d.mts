export declare const ANIMATION_DIR: string;
export declare const TEMPLATE_FILE: string;
export declare const TEMPLATE_COLOUR: string;
export declare const RUNNING_TIMER_COLOURS: Record<string, string>;
export declare function variantFile(palette: string): string;
export declare function lottieColour(hex: string): number[];
export declare function recolour<T>(node: T, from: number[], to: number[]): T;
export declare function makeVariants(templateText: string): { palette: string; file: string; text: string }[];
export declare function readTemplate(): string;
