// The animated background of the setup wizard: 843 particles orbiting the centre in nine rings,
// drawn with WebGL 1, pulled toward the pointer, and blown out of the window on request.
import { useEffect, useImperativeHandle, useRef, type Ref } from "react";
import { triggerHaptic } from "../../api/haptics";
import { mountParticleField, type MountedParticleField } from "./particle-gl";

export interface ParticleFieldHandle {
  /**
   * Blows every particle out of the window and resolves once the last one has faded (about
   * 0.93 s). It always resolves, also when nothing can be drawn; a second call while one runs
   * resolves together with the first.
   */
  blowAway(): Promise<void>;
}

export interface ParticleFieldProps {
  palette: string;
  ref?: Ref<ParticleFieldHandle>;
}

export function ParticleField({ palette, ref }: ParticleFieldProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const paletteRef = useRef(palette);
  const fieldRef = useRef<MountedParticleField | null>(null);

  useEffect(() => {
    paletteRef.current = palette;
  }, [palette]);

  useImperativeHandle(
    ref,
    () => ({
      // A field not mounted yet (or already gone) has nothing to blow away.
      blowAway: () => fieldRef.current?.blowAway() ?? Promise.resolve(),
    }),
    [],
  );

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    const field = mountParticleField(canvas, {
      palette: () => paletteRef.current,
      onTouch: () => triggerHaptic("generic"),
    });
    fieldRef.current = field;
    return () => {
      fieldRef.current = null;
      field.destroy();
    };
  }, []);

  return (
    <canvas
      ref={canvasRef}
      aria-hidden="true"
      data-testid="particle-field"
      style={{ position: "absolute", inset: 0, width: "100%", height: "100%", pointerEvents: "none" }}
    />
  );
}
