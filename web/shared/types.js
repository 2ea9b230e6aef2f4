// @ts-check
// The records that several page modules and the pet engines share, declared once. Nothing
// here runs: modules import these with JSDoc, e.g.
//   /** @typedef {import('./types.js').LivePet} LivePet */

/**
 * The shell's page interface, `window.__MIZZLET__`; absent in OBS sources and browser previews.
 * @typedef {{x: number, y: number}} Point
 * @typedef {{width: number, height: number}} Size
 * @typedef {{position: Point, size: Size}} MonitorArea
 * @typedef {{name?: string, scaleFactor?: number, position: Point, size: Size, workArea?: MonitorArea}} MonitorInfo
 * @typedef {{event: string, payload: any}} PageEvent
 * @typedef {{
 *   label: string,
 *   outerPosition(): Promise<Point>,
 *   scaleFactor(): Promise<number>,
 *   setPosition(position: Point): Promise<unknown>,
 *   onMoved(cb: (position: Point) => void): Promise<() => void>,
 *   close(): Promise<unknown>,
 *   startDragging(): Promise<unknown>,
 *   theme(): Promise<string>,
 *   onThemeChanged(cb: (theme: string) => void): Promise<() => void>,
 * }} ShellWindow
 * @typedef {{current(): Promise<MonitorInfo | null>, primary(): Promise<MonitorInfo | null>}} ShellMonitors
 * @typedef {{
 *   invoke(cmd: string, args?: Record<string, unknown>): Promise<any>,
 *   listen(event: string, handler: (e: PageEvent) => void): Promise<() => void>,
 *   emit(event: string, payload?: unknown): Promise<unknown>,
 *   emitTo(label: string, event: string, payload?: unknown): Promise<unknown>,
 *   window: ShellWindow,
 *   monitors: ShellMonitors,
 * }} PageInterface
 */

/**
 * Workshop pet and theme records.
 * @typedef {'none' | 'headphones' | 'visor' | 'halo' | 'crown'} Accessory
 * @typedef {{primary: string, secondary: string, accent: string, outline: string}} PetColors
 * @typedef {{ears: string, tail: string, eyes: string, mouth: string, accessory: Accessory}} PetParts
 * @typedef {{head: number, body: number, ear: number}} PetShape
 * @typedef {{
 *   format: 'mizzlet-pet', version: 2, id: string, name: string, author: string, createdAt: number,
 *   colors: PetColors, parts: PetParts, shape: PetShape,
 * }} PetBlueprint
 * @typedef {{board: string | null, deck: string | null, key: string | null, mod: string | null,
 *   accent: string | null, hit: string | null}} KeyboardColors
 * @typedef {{
 *   format: 'mizzlet-theme', version: 1, id: string, name: string, skin?: string,
 *   keyboard: KeyboardColors | null, accessory: Accessory, accessoryColor: string,
 * }} PetTheme
 * @typedef {{skinId: string, accessory: Accessory, hasNative: boolean, nativeId: string | null,
 *   nativeLabelZh: string | null, nativeLabelEn: string | null, hideNative: boolean}} HeadwearState
 */

/**
 * The contract between the pet page and every pet engine.
 * @typedef {'L' | 'R'} PawSide
 * @typedef {'low' | 'high'} PerfTier
 * @typedef {{side: PawSide, label: string, delay: number, point: Point | null, strike?: boolean}} KeyPressResult
 * @typedef {{part: 'ear' | 'head' | 'paw' | 'tail' | 'body' | 'mouse' | 'desk', side: -1 | 0 | 1}} PetHit
 * @typedef {{annoy: number, grumpy: number, strike: number, dir: number}} MoodState
 * @typedef {{ellipses: number[][], rects: number[][]}} PetHitRegion
 * @typedef {{workingCount: number, waitingCount: number, attentionCount: number, waiting: boolean,
 *   celebrating: boolean, celebrateAt: number}} AiPerf
 * @typedef {{
 *   t: number, now: number, sleep: number, close: number, squint: number, showKeyboard: boolean,
 *   peekSide: 'left' | 'right' | null, peekHover: boolean, rhythmBeat: number, rhythmSide: number,
 *   rhythmActive: boolean, mouseDown: boolean, lastMouse: number, hop: number, sway: number,
 *   earKick: number, pointer: Point | null, screenPtr: Point | null, screenPtrX: number | null,
 *   screenPtrY: number | null, petting: boolean, petSide: number, grabbed: boolean, shield: boolean,
 *   moodDebug: string | null, ai: AiPerf,
 *   actDebug?: {kind: string, u: number}, viewDebug?: {yaw?: number, headYaw?: number, board?: boolean}, noBlink?: boolean,
 *   redraw?: boolean,
 * }} PetFrameState
 * `redraw`: draw this frame even when the pet's picture has not changed (the canvas is about to be read).
 * @typedef {{
 *   id: string,
 *   tier: PerfTier,
 *   setQuality?: (tier: PerfTier) => void,
 *   resize(): void,
 *   frame(state: PetFrameState): boolean | void,
 *   press(label: string): KeyPressResult | null,
 *   release(label: string): void,
 *   isMousing(state: PetFrameState): boolean,
 *   hitTest(x: number, y: number): PetHit | null,
 *   poke?: (part: string, side: number, combo: number) => void,
 *   headPoint(): Point,
 *   pawPoint(side: PawSide): Point | null,
 *   isAnimating(): boolean,
 *   moodState?: () => MoodState,
 *   stats?: () => Record<string, unknown>,
 *   hit?: PetHitRegion,
 *   hitVersion?: number,
 *   sleepIdleSec?: number,
 *   setTheme?: (theme: PetTheme | null) => void,
 *   getTheme?: () => PetTheme | null,
 *   dispose(): void,
 * }} LivePet
 * `frame` advances the pet and draws it when its picture changed; false when nothing was drawn.
 * An engine module (one per pet under engines/) exports one factory; it may answer at once or later, and
 * answers null when it cannot draw on this canvas. One that answers later stops with null, its
 * context given back, once `signal` aborts (the page wants another pet by then).
 * @typedef {{createLivePet(canvas: HTMLCanvasElement, options: {id: string, blueprint: PetBlueprint | null, signal?: AbortSignal}):
 *   LivePet | null | Promise<LivePet | null>}} EngineModule
 */

/**
 * The pet page's one state record, in parts by owner: a module changes its own part, and another
 * module's part only through that module's functions. Times are page-clock milliseconds; -1e9
 * means never.
 * @typedef {{anim: AnimState, input: InputState, stage: StageState, peek: PeekState, prefs: PrefsState,
 *   pet: PetChoiceState, workshop: WorkshopState, ai: AiState, agents: AgentsState, menu: MenuState, update: UpdateState,
 *   shell: ShellState}} S
 * The page's own motion, advanced every frame (frame-loop.js, by the rules of frame-rules.js).
 * @typedef {{
 *   t: number, hearts: Particle[], stars: Particle[], puffs: Particle[], lastPuffAt: number,
 *   wasStriking: boolean, sleep: number, sleepRaw: number, close: number, blinkTimer: number,
 *   blinkPhase: number, recentKeys: number[], typingEnergy: number, groovePhase: number, sway: number,
 *   swayVel: number, hop: number, keyBias: number, earKick: number, rhythmBeat: number, rhythmSide: number,
 * }} AnimState
 * The user's hands: keys, buttons, the pointer, pats, pokes and drags (pet-reactions.js, stage-press.js).
 * @typedef {{
 *   pressed: Set<string>, liveHeld: Set<string>, mouseLeft: boolean, mouseRight: boolean,
 *   lastInput: number, lastMouseMove: number, lastKeyAt: number, ptrLocal?: Point, ptrAt?: number,
 *   lastLocal?: Point, screenPtr: Point | null, screenPtrAt: number, localPressAt?: number,
 *   petSide?: number, petUntil?: number, grabbed?: boolean, pokeArmed?: boolean,
 *   clickHit?: PetHit | null, clickPos?: Point, lastClickAt?: number, lastClickPart?: string,
 *   clickCombo?: number,
 * }} InputState
 * The window and the canvases: monitor, place, scale and the stage's offset in them (stage.js).
 * @typedef {{
 *   mon: {x: number, y: number, w: number, h: number} | null, winPos?: Point, winScale?: number,
 *   uiScale: number, offX?: number, offY?: number, stageW?: number, stageH?: number,
 *   uiScaleTarget?: number,
 * }} StageState
 * Docking at a screen edge (peek-mode.js).
 * @typedef {{side: 'left' | 'right' | null, popped: boolean, hover: boolean, listening: boolean,
 *   toggleAt: number, prePeekPos: Point | null}} PeekState
 * The user's switches (menu-commands.js).
 * @typedef {{showKeyboard: boolean, privacy: boolean, sfxEnabled: boolean, locked: boolean,
 *   aiEnabled: boolean, aiDisabledTools: Set<string>}} PrefsState
 * Which pet shows: a built-in skin or a workshop pet (live-mount.js).
 * `skinSwitch`: the number of the last skin switch the native side asked and the page applied (0
 * before one), which the bridge sync echoes: the bridge tells an older report from the newer
 * choice by it, and knows the switch saved.
 * @typedef {{skinIndex: number, activeCustomPetId: string | null, activeCustomPet: PetBlueprint | null,
 *   skinSwitch: number}} PetChoiceState
 * The theme in force and the saved workshop pets (imports.js).
 * @typedef {{customTheme: PetTheme | null, customPets: PetBlueprint[]}} WorkshopState
 * The AI tools' statuses (the monitor's and the agents' own entries by id), the bar's animation
 * and the privacy shield (ai-statuses.js; ai-hud.js shows them).
 * @typedef {{rawStatuses: unknown[], statuses: unknown[], agentStatuses: Map<string, unknown>,
 *   celebrateAt: number, celebrateUntil: number, barAnimUntil: number, passwordShield: boolean}} AiState
 * What coding agents asked the pet to do (mcp-reactions.js).
 * @typedef {{waveUntil: number, grumpyUntil: number}} AgentsState
 * The menu and its panels (menu-commands.js).
 * @typedef {{open: boolean, at?: Point, moreOpen?: boolean, skinsOpen?: boolean, importOpen?: boolean,
 *   aiToolsOpen: boolean, importHint?: string, importHintErr?: boolean}} MenuState
 * The version and what the native side said about updates (update-state.js).
 * @typedef {{appVersion: string, info: unknown}} UpdateState
 * What the shell granted: the global input, and a quiet start at login (main.js).
 * @typedef {{permission: boolean, autostartSilent: boolean}} ShellState
 * One overlay particle in stage units; `t` is its life from 0 to 1.
 * @typedef {{x: number, y: number, vx: number, vy: number, t: number, size: number, rot: number}} Particle
 */

export {};
